// workflow_validation_test
