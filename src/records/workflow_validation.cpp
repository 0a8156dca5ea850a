// workflow_validation
